// SPDX-License-Identifier: MIT
// The overlays over the window: the warning box and the splash, and the
// hold every overlay takes on the page (the window and the peek inert, the
// focus given back when it closes). The help window is one of them
// (help.js).
import { $, enums, page } from './state.js';

let restoreFocus = null;
export const warnings = [];  // every box shown, for the tests

export function openModal(name, focusEl) {
  page.modal = name;
  $(name).hidden = false;
  $('window').inert = true;
  $('peek').inert = true;
  $('more-settings').inert = true;
  if (focusEl) focusEl.focus();
}

// The element that gets the focus back when the next overlay closes.
export function rememberFocus() {
  restoreFocus = document.activeElement;
}

export function closeModal() {
  if (!page.modal) return;
  const closed = page.modal;
  $(page.modal).hidden = true;
  page.modal = null;
  $('window').inert = false;
  $('peek').inert = false;
  $('more-settings').inert = false;
  // After the splash the focus goes to the first control that takes it.
  if (closed === 'splash') page.M._skv_key(-1, enums.Key.Tab, 0);
  if (restoreFocus && document.contains(restoreFocus) && !restoreFocus.disabled) {
    restoreFocus.focus();
  }
  restoreFocus = null;
}

export function showWarning(text, caption) {
  warnings.push({ text, caption });
  rememberFocus();
  $('warning-caption').textContent = caption;
  $('warning-text').textContent = text;
  openModal('warning', $('warning-ok'));
}

export function showSplash() {
  openModal('splash', $('splash'));
}

// The boxes' buttons, and the splash's end: the release of the button ends
// it; the press alone does not.
export function listenToDialogs() {
  $('warning-ok').addEventListener('click', closeModal);
  $('warning-close').addEventListener('click', closeModal);
  $('help-close').addEventListener('click', closeModal);
  $('splash').addEventListener('mouseup', (e) => { if (e.button === 0) closeModal(); });
}
