// poll() that knows the descriptors of node's own files as well (NODERAWFS):
// emscripten 3.1.6's reads their stream_ops, which they lack, and throws,
// which ends the program. node cannot wait for a descriptor without its event
// loop; such a descriptor is reported ready after a millisecond's sleep, so
// that a non-blocking descriptor's read or write is tried again without
// spinning. Linked into every program of the wasm build (cmake/wasm.cmake).
mergeInto(LibraryManager.library, {
  __syscall_poll__deps: ['$FS', '$SYSCALLS'],
  __syscall_poll: function(fds, nfds, timeout) {
    var nonzero = 0;
    var slept = false;
    for (var i = 0; i < nfds; i++) {
      var pollfd = fds + {{{ C_STRUCTS.pollfd.__size__ }}} * i;
      var fd = {{{ makeGetValue('pollfd', C_STRUCTS.pollfd.fd, 'i32') }}};
      var events = {{{ makeGetValue('pollfd', C_STRUCTS.pollfd.events, 'i16') }}};
      var mask = {{{ cDefine('POLLNVAL') }}};
      var stream = FS.getStream(fd);
      if (stream) {
        mask = SYSCALLS.DEFAULT_POLLMASK;
        if (stream.stream_ops) {
          if (stream.stream_ops.poll) {
            mask = stream.stream_ops.poll(stream);
          }
        } else if (timeout !== 0 && !slept) {
          Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
          slept = true;
        }
      }
      mask &= events | {{{ cDefine('POLLERR') }}} | {{{ cDefine('POLLHUP') }}};
      if (mask) nonzero++;
      {{{ makeSetValue('pollfd', C_STRUCTS.pollfd.revents, 'mask', 'i16') }}};
    }
    return nonzero;
  },
});
