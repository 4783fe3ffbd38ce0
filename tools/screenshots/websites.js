// The websites both screenshot tools shoot, as [name in the file names, page id]; the two
// sets of pictures pair up by these names.
module.exports = [
  ['company-introduction', 'brw-duskvane-dusk'],
  ['randomweb', 'brw-randomweb-dusk'],
  ['fund', 'brw-blsafwlglls-dusk'],
  ['endofinternet', 'brw-theendofinternet-dusk'],
  ['deepwhale', 'brw-deepwhale-dusk'],
  ['boredbutton', 'brw-boredbutton-dusk'],
  ['restaurant', 'brw-luckymondrestaurant-dusk'],
  ['entitytest', 'brw-entitytest-dusk'],
  ['dogintroduce', 'brw-dogintroduce-dusk'],
  ['favorites', 'favorite'],
  ['pagenotfound', 'pagenotfound'],
];
