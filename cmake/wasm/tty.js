// isatty() that asks node whether a descriptor is a terminal: emscripten
// 3.1.6 takes node's standard streams (NODERAWFS) for terminals whatever they
// are, so a program reading a pipe would think a user typed its answers.
// isatty() asks for the descriptor's type; the page's files in memory are
// never terminals.
mergeInto(LibraryManager.library, {
  fd_fdstat_get__deps: ['$FS', '$SYSCALLS'],
  fd_fdstat_get__sig: 'iii',
  fd_fdstat_get: function(fd, pbuf) {
    var stream = SYSCALLS.getStreamFromFD(fd);
    var terminal = !!stream.tty;
    if (ENVIRONMENT_IS_NODE && stream.nfd !== undefined) {
      terminal = require('tty').isatty(stream.nfd);
    }
    var type = terminal ? {{{ cDefine('__WASI_FILETYPE_CHARACTER_DEVICE') }}} :
               stream.mode !== undefined && FS.isDir(stream.mode) ? {{{ cDefine('__WASI_FILETYPE_DIRECTORY') }}} :
               stream.mode !== undefined && FS.isLink(stream.mode) ? {{{ cDefine('__WASI_FILETYPE_SYMBOLIC_LINK') }}} :
               {{{ cDefine('__WASI_FILETYPE_REGULAR_FILE') }}};
    {{{ makeSetValue('pbuf', C_STRUCTS.__wasi_fdstat_t.fs_filetype, 'type', 'i8') }}};
    return 0;
  },
});
