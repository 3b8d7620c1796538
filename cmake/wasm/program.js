// What the program (build/histogram.js, web/CMakeLists.txt) needs of node
// beyond what emscripten 3.1.6 gives it: its memory measured before it is
// taken, and a file on standard input left just after the answers it took.

// V8 compiles the module once with its quick compiler, and by default again,
// function by function, with its optimising one as they grow hot: 4 to 7
// MiB of node's memory taken while the values are read, after the program
// has weighed them against its memory figures, and enough to have it killed
// in a memory control group. The quick compiler's code alone keeps node's
// memory where the figures found it (measured in docs/platforms.md).
require('v8').setFlagsFromString('--liftoff-only');

// node can read a file at a position but cannot move a descriptor's offset
// back, nor tell where it is: a file on standard input is read at explicit
// positions from where /proc says its offset is, the program's lseek() moves
// only that position, and at the end the descriptor's offset is moved on by
// reading what the program took, no more. Without /proc (or for a pipe or a
// terminal) standard input is read as it comes.
Module['onRuntimeInitialized'] = function() {
  var start = fileOffset(0);
  if (start === null) return;
  var input = FS.streams[0];
  input.seekable = true;
  input.position = start;
  // Before FS.quit, which closes the descriptor.
  __ATEXIT__.unshift(function() { moveOffset(0, input.position - start); });
};

// The offset of `fd` where it is a regular file and /proc says; null otherwise.
function fileOffset(fd) {
  try {
    if (!fs.fstatSync(fd).isFile()) return null;
    var position = /^pos:\s*(\d+)$/m.exec(fs.readFileSync('/proc/self/fdinfo/' + fd, 'latin1'));
    return position ? Number(position[1]) : null;
  } catch (e) {
    return null;
  }
}

function moveOffset(fd, count) {
  var scratch = Buffer.allocUnsafe(Math.min(count, 1 << 16));
  try {
    while (count > 0) {
      var got = fs.readSync(fd, scratch, 0, Math.min(count, scratch.length), null);
      if (got <= 0) return;
      count -= got;
    }
  } catch (e) {
    // The file went away under the program: no offset to leave.
  }
}
