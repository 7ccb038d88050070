// SPDX-License-Identifier: MIT
// The help window's page of the panel "More settings", which the desktop
// window does not have: its tab follows the module's pages.
export const kPanelHelpLabel = 'More Settings';

export const kPanelHelpText = [
  'More settings:',
  '\tUnder the window, "More settings" (Alt+S, and Alt+S or Escape back to the window) holds '
    + 'what the command line quorril-cli can do and the window cannot. Each setting goes into '
    + 'the page\'s address and into the command line shown under the peek, and the peek shows '
    + 'the first units under it.',
  '',
  'Record format:',
  '\t"plain" reads groups of the window\'s read width. A named format reads packed records: '
    + 'mipi-raw12, for one, holds two 12-bit values in 3 bytes, the high 8 bits of each and '
    + 'then both low nibbles. Each value goes into one unit of the window\'s write width, with '
    + 'the window\'s post-padding below it, the rest of the padding above it (--format NAME).',
  '',
  'Fields:',
  '\tWith the plain format, a record of your own, its fields separated by commas in the order'
    + ' their bits come: 12 (an unsigned 12-bit field), 12s (signed), x4 (4 bits ignored), 3*10'
    + ' (three 10-bit fields), 4*(12,x4), a[11:4] (bits 11 to 4 of the field labelled a; a '
    + 'label\'s parts cover all its bits). A fault is shown as you type, with the token at fault'
    + ' and why, and Manipulate refuses to run until it is mended (--fields FIELDS).',
  '',
  'Bit order, input order, unit order:',
  '\tThe bits of each byte most or least significant first (--bit-order); the input read as '
    + '16- or 32-bit words in either byte order before its bits are taken (--input-order); 16- '
    + 'and 32-bit units written most or least significant byte first (--unit-order). A named '
    + 'format has its own bit and input order: "default" takes them.',
  '',
  'Sign padding:',
  '\tEvery pre-padding bit a copy of the value\'s top bit, so that a signed value stays signed'
    + ' in a wider unit (-p sign), in place of the window\'s 0\'s or 1\'s.',
  '',
  'Skip and count:',
  '\tThe byte range of the input: skip passes that many bytes over, count reads at most that '
    + 'many. Digits with an optional K, M or G for 1024, 1024 * 1024 or 1024 * 1024 * 1024 '
    + 'bytes (--skip, --count).',
].join('\n');
