// SPDX-License-Identifier: MIT
// The test module's settings: its output is kept for the test to read, and
// the page is marked when its main() has returned.
'use strict';
window.testOutput = [];
var Module = {
  print: (line) => window.testOutput.push(line),
  printErr: (line) => window.testOutput.push(line),
  postRun: [() => { window.testsDone = true; }],
};
