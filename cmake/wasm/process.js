// The process's id as /proc and the control groups write it: under node,
// node's own. emscripten 3.1.6's getpid() is always 42, which no group's
// cgroup.procs lists, so a group seen from a cgroup namespace of its own
// was not found and its limit not read. Linked into every program of the
// wasm build (cmake/wasm.cmake); project/system.cpp asks for it.
mergeInto(LibraryManager.library, {
  histogram_process_id__sig: 'i',
  histogram_process_id: function() {
    return ENVIRONMENT_IS_NODE ? process.pid : 42;
  },
});
