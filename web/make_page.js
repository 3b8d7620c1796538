// Writes the page: the template with the worker's whole script in place of
// WORKER_SOURCE, that is the module's script (MODULARIZE), its WebAssembly in
// base64 and the worker's own script, so that the page needs no other file
// and works when opened from a file.
//
// usage: node make_page.js TEMPLATE WORKER_SCRIPT MODULE_SCRIPT PAGE
// (the module's WebAssembly lies beside its script, with the ending .wasm)
'use strict';
const fs = require('fs');

const [template, worker, moduleScript, page] = process.argv.slice(2);
const wasm = fs.readFileSync(moduleScript.replace(/\.js$/, '.wasm'));
const source = fs.readFileSync(moduleScript, 'utf8') +
               `\nconst HISTOGRAM_WASM = "${wasm.toString('base64')}";\n` +
               fs.readFileSync(worker, 'utf8');
// The script sits in a <script> element, which the first "</script" ends.
if (/<\/script/i.test(source)) {
  console.error(`make_page.js: the worker's script holds "</script"`);
  process.exit(1);
}
const text = fs.readFileSync(template, 'utf8');
if (text.split('WORKER_SOURCE').length !== 2) {
  console.error(`make_page.js: ${template} must hold WORKER_SOURCE once`);
  process.exit(1);
}
fs.writeFileSync(page, text.replace('WORKER_SOURCE', () => source));
