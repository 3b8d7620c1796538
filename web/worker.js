// Runs the program for the page in a worker of its own, which the page ends
// and replaces to stop a drawing at once. Each drawing is one run of a fresh
// instance of the WebAssembly, compiled once per worker: main() on the
// answers, then the text chart of the same answers. The standard streams are
// devices: standard input reads the numbers from a Blob a slice at a time,
// so that the page never holds a dropped file whole, and standard output
// gathers what the program writes into a Blob, up to OUTPUT_LIMIT bytes;
// beyond it a write fails as on a full disk, which the program reports in
// its own words.
'use strict';

// A chart of about 2,000,000 bins; the tab stays under 1 GiB with it.
const OUTPUT_LIMIT = 256 * 1024 * 1024;
// What a drawing may hold in memory while it reads the numbers.
const SLICE = 4 * 1024 * 1024;
// Emscripten's errno for a full device (WASI's).
const NO_SPACE = 51;
// The chart shown as a picture: the whole document up to this size; beyond
// it the rows that lie inside the picture's height, which are all that it
// shows, and which always fit.
const PICTURE_WHOLE = 4 * 1024 * 1024;
const ROW_HEIGHT = 30;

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

// Says how far the drawing got, at most every 100 ms.
function progressReporter() {
  let last = 0;
  return (stage, done, total) => {
    const now = performance.now();
    if (now - last >= 100) {
      last = now;
      self.postMessage({progress: {stage, done, total}});
    }
  };
}

// The bytes of a Blob, one slice at a time, read synchronously (a worker may).
function sliceReader(blob) {
  const reader = new FileReaderSync();
  let start = 0;
  let bytes = new Uint8Array(0);
  return (position) => {
    if (position < start || position >= start + bytes.length) {
      start = position;
      bytes = new Uint8Array(reader.readAsArrayBuffer(blob.slice(position, position + SLICE)));
    }
    return bytes.subarray(position - start);
  };
}

// The white space that the program skips between answers.
const isSpace = (byte) => byte === 32 || (byte >= 9 && byte <= 13);

function countWords(blob, report) {
  const read = sliceReader(blob);
  let words = 0;
  let inWord = false;
  for (let position = 0; position < blob.size;) {
    const bytes = read(position);
    for (let i = 0; i < bytes.length; ++i) {
      const space = isSpace(bytes[i]);
      words += !space && !inWord;
      inWord = !space;
    }
    position += bytes.length;
    report('counting the numbers', position, blob.size);
  }
  return words;
}

// The answers as the program reads them: the count of words, the numbers as
// typed, then the bins and the height up to the first empty field, as if the
// input ended at its prompt.
function answersOf(numbers, fields, report) {
  let rest = '';
  for (const field of fields) {
    if (field.trim() === '') {
      break;
    }
    rest += `${field.trim()}\n`;
  }
  return new Blob([`${countWords(numbers, report)}\n`, numbers, `\n${rest}`]);
}

// A device that reads `blob`.
function reading(blob, report) {
  const read = sliceReader(blob);
  return {
    read(stream, buffer, offset, length, position) {
      const bytes = read(position).subarray(0, length);
      new Uint8Array(buffer.buffer, buffer.byteOffset + offset, bytes.length).set(bytes);
      report('reading the numbers', position + bytes.length, blob.size);
      return bytes.length;
    },
  };
}

// A device that gathers what is written, and the Blob of it. Writes are
// copied into pieces of a MiB: the text chart flushes every line, and a
// Blob part for each of a million lines would take seconds.
function gathering(report, stage) {
  const PIECE = 1024 * 1024;
  let parts = [];
  let piece = new Uint8Array(PIECE);
  let used = 0;
  let size = 0;
  const device = {
    write(stream, buffer, offset, length) {
      const taken = Math.min(length, OUTPUT_LIMIT - size);
      if (taken === 0 && length > 0) {
        throw new device.FS.ErrnoError(NO_SPACE);
      }
      const bytes = new Uint8Array(buffer.buffer, buffer.byteOffset + offset, taken);
      for (let done = 0; done < taken;) {
        const copied = Math.min(taken - done, PIECE - used);
        piece.set(bytes.subarray(done, done + copied), used);
        used += copied;
        done += copied;
        if (used === PIECE) {
          parts.push(piece);
          piece = new Uint8Array(PIECE);
          used = 0;
          // Blobs of Blobs keep the bytes out of the worker's memory.
          if (parts.length === 16) {
            parts = [new Blob(parts)];
          }
        }
      }
      size += taken;
      if (stage) {
        report(stage, size, 0);
      }
      return taken;
    },
    blob: () => new Blob([...parts, piece.subarray(0, used)]),
  };
  return device;
}

// Makes descriptor `fd` the device `ops`: the lowest free descriptor is the
// one just closed.
function reopen(FS, fd, ops) {
  const device = FS.makedev(64, fd);
  ops.FS = FS;
  FS.registerDevice(device, ops);
  const path = `/dev/histogram${fd}`;
  FS.mkdev(path, device);
  FS.close(FS.streams[fd]);
  if (FS.open(path, fd === 0 ? 'r' : 'w').fd !== fd) {
    throw new Error(`descriptor ${fd} was not reopened`);
  }
  FS.unlink(path);
}

// The picture's document: the whole one when it is small, else its rows
// inside the picture's height and its end, the same picture.
async function pictureOf(chart) {
  if (chart.size <= PICTURE_WHOLE) {
    return chart;
  }
  const start = await chart.slice(0, PICTURE_WHOLE).text();
  const height = Number(/ height='([^']*)'/.exec(start)[1]);
  let end = start.indexOf('<text');
  for (let row = 0; row < Math.max(0, Math.ceil(height / ROW_HEIGHT)) && end >= 0; ++row) {
    end = start.indexOf('<text', end + 1);
  }
  return new Blob([start.slice(0, end), '</svg>\n'], {type: 'image/svg+xml'});
}

// Draws the numbers (a Blob) with the bins and height as typed: the run's
// status, its chart, the picture, its standard error's text, its text chart.
async function runHistogram({numbers, bins, height}) {
  const report = progressReporter();
  const answers = answersOf(numbers, [bins, height], report);
  const instance = await freshInstance();
  const FS = instance.FS;
  const chart = gathering(report, 'writing the chart');
  const messages = gathering(report, null);
  reopen(FS, 0, reading(answers, report));
  reopen(FS, 1, chart);
  reopen(FS, 2, messages);
  const status = instance.callMain([]);
  const result = {status, chart: new Blob([chart.blob()], {type: 'image/svg+xml'}),
                  messages: await messages.blob().text(), text: null};
  result.picture = status === 0 ? await pictureOf(result.chart) : null;
  if (status === 0) {
    const text = gathering(report, 'writing the text chart');
    reopen(FS, 0, reading(answers, report));
    reopen(FS, 1, text);
    reopen(FS, 2, gathering(report, null));
    if (instance._histogram_text_chart() === 0) {
      result.text = new Blob([text.blob()], {type: 'text/plain'});
    }
  }
  return result;
}

self.onmessage = async (event) => {
  try {
    self.postMessage({result: await runHistogram(event.data)});
  } catch (error) {
    self.postMessage({error: String(error)});
  }
};
