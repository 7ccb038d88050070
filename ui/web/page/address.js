// SPDX-License-Identifier: MIT
// The form's settings in the address's fragment, both ways: an address's
// settings typed into the form through its rules, and every change of the
// form put back into the address, with the command line that does what a
// run does.
import { $, page, withString } from './state.js';

// The address is replaced, not pushed: the form's every change is no page
// of the history.
export function setAddress(fragment, command) {
  if (window.location.hash !== `#${fragment}`) {
    window.history.replaceState(null, '', `#${fragment}`);
  }
  $('command-line').textContent = command;
}

function applyFragment(fragment) {
  withString(fragment, (text) => page.M._skv_apply_fragment(text));
}

// The fragment the page was opened with, read before the form's start
// replaces it.
export function openedFragment() {
  return window.location.hash;
}

// The opened address's settings, then every change of its fragment while
// no run goes.
export function followAddress(fragment) {
  if (fragment.length > 1) applyFragment(fragment);
  window.addEventListener('hashchange', () => {
    if (!page.busy) applyFragment(window.location.hash);
  });
}
