// SPDX-License-Identifier: MIT
// The help window: its tabs and pages, whose texts the module holds, and
// after them the page of the panel "More settings" (help_panel.js) and a
// page of the web page's other panels under the window.
import { $, page } from './state.js';
import { openModal, rememberFocus } from './dialogs.js';
import { kPanelHelpLabel, kPanelHelpText } from './help_panel.js';

let modulePages = 0;

let helpPage = 0;

const kPanelsLabel = 'Plot and Guess';
const kPanelsText = `The panels under the window:

Peek:
	The first 8 units of the input under the current settings, each beside the bits it came from.

Plot:
	The first 4096 units of the output under the current settings, as a line against the whole range of the unit (0 to 2^m - 1, or -2^(m-1) to 2^(m-1) - 1 when the padding copies the sign), and a histogram of their values in up to 64 bins from the least to the greatest. The text under them gives the count, the least, the greatest and the mean. It follows every change of the settings. "Hide the plot" hides it.

Guess:
	"Guess the layout" reads the first MiB of the input file (no more) and guesses how its values are packed: their width, bit order, sign, the words' byte order, a named format, a header. Nothing leaves this machine. The candidates are listed best first, each with a picture of its first values and its score (0: no better than noise, 1: every value follows from the last). "Nothing stands out" means no reading explains the bytes clearly better than another.
	Click a candidate, or choose it with the arrow keys and press Enter: its width goes into "Read file" as if typed, and the smallest unit that holds it into "Write file"; the form's rules set the padding. What the window has no setting for (a named format, least significant bit first, the words' byte order, sign padding, a header) is said under the list.

Keys:
	F6 moves the focus from the window to the panels under it, and back.`;

export function buildHelp() {
  const { M } = page;
  $('help-caption').textContent = M.UTF8ToString(M._skv_help_caption());
  const tabs = $('help-tabs');
  // The module's pages, then the panel's page, then the other panels'.
  modulePages = M._skv_help_page_count();
  const count = modulePages + 2;
  for (let index = 0; index < count; ++index) {
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.className = 'tab';
    tab.setAttribute('role', 'tab');
    tab.id = `help-tab-${index}`;
    tab.textContent = index < modulePages ? M.UTF8ToString(M._skv_help_label(index))
      : index === modulePages ? kPanelHelpLabel : kPanelsLabel;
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
    text.textContent = index === modulePages ? kPanelHelpText : kPanelsText;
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
