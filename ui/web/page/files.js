// SPDX-License-Identifier: MIT
// The files: the input chosen with "Browse" or dropped onto the page (its
// head handed to the module for the peek), the output file picked where the
// browser can write files itself, and the download of a finished run.
import { $, describe, enums, page, withString } from './state.js';
import { byId, getText } from './form.js';
import { setPeek } from './peek.js';

let inputFile = null;
let inputToken = 0;
let outputHandle = null;
let lastDownload = null;  // the address of the last run's download, and its bytes
let lastDownloadBlob = null;

export const chosenInput = () => inputFile;
// The file picked for the output, where its name is still the edit's.
export const pickedOutputFor = (name) => (outputHandle && outputHandle.name === name
  ? outputHandle : null);
export const lastDownloadBytes = () => lastDownloadBlob;

export async function chooseInput(file) {
  const { M } = page;
  if (page.busy || !file) return;
  inputFile = file;
  const token = ++inputToken;
  withString(file.name, (name) => M._skv_input_chosen(name, file.size));
  try {
    const head = new Uint8Array(await file.slice(0, M._skv_head_bytes()).arrayBuffer());
    if (token !== inputToken) return;
    // The buffer first: making it may grow the memory, which replaces
    // M.HEAPU8.
    const buffer = M._skv_head_buffer(head.length);
    M.HEAPU8.set(head, buffer);
    M._skv_head_ready();
  } catch (error) {
    if (token === inputToken) setPeek(`The file cannot be read: ${describe(error)}`, false);
  }
}

export async function browseOutput() {
  if (!window.showSaveFilePicker) {
    // Without the file system access the result is a download: the edit
    // holds its name.
    const edit = byId.get(enums.Id.OutputPath).el;
    edit.focus();
    edit.select();
    return;
  }
  try {
    const suggested = getText(enums.Id.OutputPath) ||
                      (inputFile ? `${inputFile.name}.out` : 'output.bin');
    pickedOutput(await window.showSaveFilePicker({ suggestedName: suggested }));
  } catch (error) {
    // A cancelled picker keeps the edit's text.
  }
}

// The file picked for the output: runs under its name write it.
export function pickedOutput(handle) {
  outputHandle = handle;
  withString(handle.name, (name) => page.M._skv_output_chosen(name));
}

// The download of a finished run's blob.
export function offerDownload(blob, name) {
  if (lastDownload) URL.revokeObjectURL(lastDownload);
  lastDownload = URL.createObjectURL(blob);
  lastDownloadBlob = blob;
  const link = document.createElement('a');
  link.href = lastDownload;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

// The file picker's choice and a file dropped anywhere on the page, while
// neither a run nor a box holds it.
export function listenForFiles() {
  $('file-picker').addEventListener('change', (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (file) chooseInput(file);
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    e.dataTransfer.dropEffect = page.busy || page.modal ? 'none' : 'copy';
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    if (page.busy || page.modal) return;
    const file = e.dataTransfer.files[0];
    if (file) chooseInput(file);
  });
}
