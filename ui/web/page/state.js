// SPDX-License-Identifier: MIT
// What the page's modules share: the module once it has started, the
// enumerations it declares, whether a run or a box holds the page, and the
// passing of strings to the module.

// The module and the page's two holds on it: `busy` while a run goes, and
// `modal`, the open overlay ('splash', 'help' or 'warning').
export const page = { M: null, busy: false, modal: null };

// The module's enumerations, as the C++ code declares them; set by the
// module before it builds the window (setEnumerations).
export const enums = { Kind: null, Style: null, Id: null, Scroll: null, Key: null };

export function setEnumerations(enumerations) {
  const { Kind, Style, Id, Scroll, Key } = enumerations;
  Object.assign(enums, { Kind, Style, Id, Scroll, Key });
}

export const $ = (id) => document.getElementById(id);

// Calls `call` with the address of `text` in the module's memory, as UTF-8.
export function withString(text, call) {
  const { M } = page;
  const size = M.lengthBytesUTF8(text) + 1;
  const memory = M._malloc(size);
  M.stringToUTF8(text, memory, size);
  try {
    return call(memory);
  } finally {
    M._free(memory);
  }
}

export function describe(error) {
  if (error && error.name && error.message) return `${error.name}: ${error.message}`;
  return String(error);
}
