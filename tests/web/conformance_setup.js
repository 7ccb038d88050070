// SPDX-License-Identifier: MIT
// The test page's start: the page's modules (SkelvanePage) without the
// program's start, the test module's settings (its output kept for the test
// to read, the page marked when its main() has returned), then the test
// module itself, a classic script that reads them.
import './page.js';

window.testOutput = [];
window.Module = {
  print: (line) => window.testOutput.push(line),
  printErr: (line) => window.testOutput.push(line),
  postRun: [() => { window.testsDone = true; }],
};
const script = document.createElement('script');
script.src = 'skelvane_web_conformance.js';
script.onerror = () => window.testOutput.push('skelvane_web_conformance.js did not load');
document.body.append(script);
