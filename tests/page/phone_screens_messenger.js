// The messenger's screens on phones (see phone_screens.js).
const { only, call, then, openDesktop } = require('./phone_fit');

module.exports = { name: 'messenger', open: openDesktop, screens: [] };
