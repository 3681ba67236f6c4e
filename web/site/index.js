// The start page: links to the kiosk and the operator pages.
'use strict';
SP.ready();
