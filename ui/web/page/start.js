// SPDX-License-Identifier: MIT
// Starts the page: the module picked and loaded, the window built.
'use strict';
SkelvanePage.boot();
