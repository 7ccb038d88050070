// SPDX-License-Identifier: MIT
// The run: the form's steps on the page's thread, the transform in the
// run's worker (run_worker.js), with its own instance of the module. The
// worker's messages arrive in the order it sends them; each is handed to
// the module as the call that the inline run made at that point.
import { enums, page, withString } from './state.js';
import { getText } from './form.js';
import { chosenInput, offerDownload, pickedOutputFor } from './files.js';

// The input is read in slices of this many bytes, the next ones while the
// module transforms the last; fewer where a slice's output would pass
// kMostOutput bytes. Slices of 16 MiB, read by arrayBuffer() or by a
// helper thread, made whole runs slower (bench/web_bench.py).
export const kSliceBytes = 4 << 20;
const kMostOutput = 8 << 20;

let worker = null;
let runHandler = null;  // the running run's handler of the worker's messages
// The last run's figures for the benchmark: the times (ms since the epoch)
// of the click, the output opened and the end, and the worker's spent times.
export const runs = {
  finished: 0, bytes: 0, seconds: 0, spent: null, clicked: 0, opened: 0, ended: 0, sink: null,
};
const now = () => performance.timeOrigin + performance.now();

// The worker, loading the module build `script`.
export function startWorker(script) {
  worker = new Worker('run_worker.js');
  worker.onmessage = (e) => { if (runHandler) runHandler(e.data); };
  worker.postMessage({ type: 'load', script });
}

export function manipulate() {
  const { M } = page;
  if (page.busy || !M._skv_run_open()) return;
  const name = getText(enums.Id.OutputPath);
  const handle = pickedOutputFor(name);
  let started = 0;
  const clicked = now();
  page.busy = true;
  runHandler = (message) => {
    switch (message.type) {
      case 'opened': {
        started = performance.now();
        runs.clicked = clicked;
        runs.opened = now();
        const at = M._skv_run_begin() >> 2;
        const words = M.HEAPU32.slice(at, at + 6);
        // The panel's settings (panel.js), as the module wrote them; empty
        // for the form's alone.
        const settings = M.UTF8ToString(M._skv_run_settings());
        worker.postMessage({
          type: 'run', file: chosenInput(), words, settings, sliceBytes: kSliceBytes,
          mostOutput: kMostOutput,
        });
        break;
      }
      case 'openFailed':
        page.busy = false;
        withString(message.reason, (reason) => M._skv_run_output_failed(reason));
        break;
      case 'progress': M._skv_run_progress(message.units); break;
      case 'failed':
        withString(message.reason, (reason) => (message.kind === 'read'
          ? M._skv_run_read_failed(reason) : M._skv_run_write_failed(reason)));
        break;
      case 'done':
        if (message.ok && message.blob) offerDownload(message.blob, name);
        page.busy = false;
        runs.finished += 1;
        runs.bytes = message.written;
        runs.seconds = (performance.now() - started) / 1000;
        runs.spent = message.spent;
        runs.sink = message.sink || null;
        runs.ended = now();
        runHandler = null;
        M._skv_run_end();
        break;
      default: break;
    }
  };
  worker.postMessage({ type: 'open', handle });
}

// A test's message to the run's worker, answered by its next message.
export const askWorker = (message) => new Promise((resolve) => {
  const before = worker.onmessage;
  worker.onmessage = (e) => { worker.onmessage = before; resolve(e.data); };
  worker.postMessage(message);
});
