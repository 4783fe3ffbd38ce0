// The directory's jump list: every small site of the net except the company's and the
// directory itself, so a jump always lands somewhere new.
const randomwebs = [
  'brw-blsafwlglls-dusk',
  'brw-theendofinternet-dusk',
  'brw-deepwhale-dusk',
  'brw-entitytest-dusk',
  'brw-dogintroduce-dusk',
  'brw-boredbutton-dusk',
  'brw-luckymondrestaurant-dusk',
];

// "点此跳转": picks one site at random and loads it like a typed address, so the directory
// stays one Back away.
function randompage() {
  const id = randomwebs[Math.floor(betterRandom() * randomwebs.length)];
  document.getElementById('browserAddress').value = 'http://' + id.replace(/-/g, '.');
  loadwebsite();
}
