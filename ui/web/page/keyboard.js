// SPDX-License-Identifier: MIT
// The keys: those the window takes (Tab, the arrows in a radio group, the
// access keys), whose effect is the module's (the keyboard functions of the
// control records), and those of an open box (Enter, Escape, Tab kept
// inside it).
import { $, enums, page } from './state.js';
import { closeModal } from './dialogs.js';

function focusedId() {
  const el = document.activeElement;
  return el && el.dataset && el.dataset.id !== undefined ? Number(el.dataset.id) : -1;
}

function keyCharacter(e) {
  if (/^Key[A-Z]$/.test(e.code)) return e.code.charCodeAt(3);
  if (/^Digit[0-9]$/.test(e.code)) return e.code.charCodeAt(5);
  return 0;
}

function onWindowKey(e) {
  const { Key } = enums;
  const { M } = page;
  if (page.modal || page.busy) return;
  const focus = focusedId();
  const inEdit = document.activeElement instanceof HTMLInputElement &&
                 document.activeElement.type === 'text';
  if (e.key === 'Tab' && !e.altKey && !e.ctrlKey && !e.metaKey) {
    e.preventDefault();
    M._skv_key(focus, e.shiftKey ? Key.BackTab : Key.Tab, 0);
    return;
  }
  const arrow = {
    ArrowLeft: Key.Previous, ArrowUp: Key.Previous, ArrowRight: Key.Next, ArrowDown: Key.Next,
  }[e.key];
  if (arrow !== undefined && !inEdit && focus >= 0 && !e.altKey && !e.ctrlKey && !e.shiftKey) {
    e.preventDefault();
    M._skv_key(focus, arrow, 0);
    return;
  }
  const character = keyCharacter(e);
  const plain = !e.altKey && !e.ctrlKey && !e.metaKey && !inEdit;
  const withAlt = e.altKey && !e.ctrlKey && !e.metaKey;
  if (character && (withAlt || plain) && M._skv_key(focus, Key.Access, character)) {
    e.preventDefault();
  }
}

function onModalKey(e) {
  if (!page.modal) return;
  if (page.modal === 'splash') {
    if (e.key === 'Enter' || e.key === 'Escape') {
      e.preventDefault();
      closeModal();
    }
    return;
  }
  // Enter and Escape end the box, as the platform's dialog keys do.
  if (e.key === 'Escape' || e.key === 'Enter') {
    e.preventDefault();
    closeModal();
    return;
  }
  if (e.key === 'Tab') {
    // The focus stays inside the box.
    const box = $(page.modal);
    const items = [...box.querySelectorAll('button')].filter((b) => b.tabIndex >= 0);
    if (items.length === 0) return;
    e.preventDefault();
    const at = items.indexOf(document.activeElement);
    const next = (at + (e.shiftKey ? -1 : 1) + items.length) % items.length;
    items[next].focus();
  }
}

// The window's keys on the window; a box's before anything else sees them.
export function captureKeys() {
  $('window').addEventListener('keydown', onWindowKey);
  document.addEventListener('keydown', onModalKey, true);
}
