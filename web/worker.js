// Runs the program for the page, in a worker of its own (or, where the
// browser gives the page none, on the page's thread). Each drawing is one
// run of a fresh instance of the WebAssembly, compiled once: main() with
// the answers on standard input, then the text chart of the same answers.
// The standard streams are files in the instance's memory.
'use strict';

let compiledHistogram = null;

function bytesOfBase64(text) {
  const characters = atob(text);
  const bytes = new Uint8Array(characters.length);
  for (let i = 0; i < characters.length; ++i) {
    bytes[i] = characters.charCodeAt(i);
  }
  return bytes;
}

async function freshInstance() {
  if (!compiledHistogram) {
    compiledHistogram = await WebAssembly.compile(bytesOfBase64(HISTOGRAM_WASM));
  }
  return createHistogram({
    noInitialRun: true,
    print() {},
    printErr() {},
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiledHistogram, imports)
          .then((instance) => receive(instance, compiledHistogram));
      return {};
    },
  });
}

// Makes descriptor `fd` the file at `path`: the lowest free descriptor is
// the one just closed.
function reopen(FS, fd, path, flags) {
  FS.close(FS.streams[fd]);
  if (FS.open(path, flags).fd !== fd) {
    throw new Error(`descriptor ${fd} was not reopened`);
  }
}

// Returns the run's status, standard output, standard error and text chart
// (empty unless the chart was drawn), all as bytes.
async function runHistogram(answers) {
  const instance = await freshInstance();
  const FS = instance.FS;
  FS.writeFile('/answers', answers);
  reopen(FS, 0, '/answers', 'r');
  reopen(FS, 1, '/chart.svg', 'w');
  reopen(FS, 2, '/messages', 'w');
  const status = instance.callMain([]);
  const result = {
    status,
    chart: FS.readFile('/chart.svg'),
    messages: FS.readFile('/messages'),
    text: new Uint8Array(0),
  };
  if (status === 0) {
    reopen(FS, 0, '/answers', 'r');
    reopen(FS, 1, '/text-chart', 'w');
    reopen(FS, 2, '/dev/null', 'w');
    if (instance._histogram_text_chart() === 0) {
      result.text = FS.readFile('/text-chart');
    }
  }
  return result;
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  self.onmessage = async (event) => {
    try {
      const result = await runHistogram(event.data.answers);
      self.postMessage(result, [result.chart.buffer, result.messages.buffer, result.text.buffer]);
    } catch (error) {
      self.postMessage({error: String(error)});
    }
  };
}
