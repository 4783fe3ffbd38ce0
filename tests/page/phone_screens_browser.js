// The browser's screens on phones (see phone_screens.js).
const { only, call, then, openDesktop } = require('./phone_fit');

module.exports = { name: 'browser', open: openDesktop, screens: [] };
