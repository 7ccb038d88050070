// SPDX-License-Identifier: MIT
// The peek panel under the window: the first units of the input under the
// current settings, as the module prints them.
import { $ } from './state.js';

const kNoInput = 'Choose an input file to see its first units here.';

export function setPeek(lines, hasInput) {
  const panel = $('peek-lines');
  panel.textContent = hasInput ? lines : kNoInput;
  panel.classList.toggle('empty', !hasInput);
}
