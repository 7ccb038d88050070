// SPDX-License-Identifier: MIT
// Starts the page: the module picked and loaded, the window built.
import { boot } from './page.js';

boot();
