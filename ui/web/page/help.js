// SPDX-License-Identifier: MIT
// The help window: its tabs and pages, whose texts the module holds, and
// the page of the panel "More settings" after them (help_panel.js).
import { $, page } from './state.js';
import { openModal, rememberFocus } from './dialogs.js';
import { kPanelHelpLabel, kPanelHelpText } from './help_panel.js';

let modulePages = 0;

let helpPage = 0;

export function buildHelp() {
  const { M } = page;
  $('help-caption').textContent = M.UTF8ToString(M._skv_help_caption());
  const tabs = $('help-tabs');
  modulePages = M._skv_help_page_count();
  const count = modulePages + 1;
  for (let index = 0; index < count; ++index) {
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.className = 'tab';
    tab.setAttribute('role', 'tab');
    tab.id = `help-tab-${index}`;
    tab.textContent = index < modulePages ? M.UTF8ToString(M._skv_help_label(index))
      : kPanelHelpLabel;
    tab.addEventListener('click', () => showHelpPage(index, true));
    tabs.append(tab);
  }
  tabs.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const next = helpPage + (e.key === 'ArrowRight' ? 1 : -1);
    if (next >= 0 && next < count) showHelpPage(next, true);
  });
}

function showHelpPage(index, focus) {
  const { M } = page;
  helpPage = index;
  for (const tab of $('help-tabs').children) {
    const selected = tab.id === `help-tab-${index}`;
    tab.setAttribute('aria-selected', String(selected));
    tab.tabIndex = selected ? 0 : -1;
    if (selected && focus) tab.focus();
  }
  const text = $('help-text');
  if (index >= modulePages) {
    text.textContent = kPanelHelpText;
    text.classList.remove('centred');
    return;
  }
  text.textContent = M.UTF8ToString(M._skv_help_text(index));
  text.classList.toggle('centred', M._skv_help_centred(index) !== 0);
}

export function openHelp(index) {
  rememberFocus();
  openModal('help', null);
  showHelpPage(index, true);
}
