// SPDX-License-Identifier: MIT
// The peek panel under the window: the first units of the input under the
// current settings, as the module prints them; the plot and the guess under
// it follow.
import { $ } from './state.js';
import { schedulePlot } from './plot.js';
import { followInput } from './guess.js';

const kNoInput = 'Choose an input file to see its first units here.';

export function setPeek(lines, hasInput) {
  const panel = $('peek-lines');
  panel.textContent = hasInput ? lines : kNoInput;
  panel.classList.toggle('empty', !hasInput);
  schedulePlot(hasInput);
  followInput();
}
