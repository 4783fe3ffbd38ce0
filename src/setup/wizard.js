// The wizard moves on by itself from two screens: the short preparation bar and the
// slideshow that runs beside the installation bar.
showFollowUps.setup4 = [{ delay: 4100, hide: 'setup4', show: 'setup5' }];
showFollowUps.setup8 = [
  { delay: 25000, hide: 'introduce1', show: 'introduce2' },
  { delay: 50000, hide: 'introduce2', show: 'introduce3' },
  { delay: 75000, hide: 'introduce3', show: 'introduce4' },
  { delay: 100000, hide: 'introduce4', show: 'introduce5' },
  { delay: 125000, hide: 'introduce5', show: 'introduce6' },
  { delay: 150000, hide: 'introduce6', show: 'introduce7' },
  { delay: 157000, hide: 'setup8', show: 'setup9' },
];
