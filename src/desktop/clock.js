// The clock shows the local time and a date forty years back.
function twoDigits(number) {
  return (number < 10 ? '0' : '') + number;
}

function updateClock() {
  const now = new Date();
  const time = document.getElementById('clocktime');
  const date = document.getElementById('clockdate');
  if (time) time.textContent = [now.getHours(), now.getMinutes(), now.getSeconds()].map(twoDigits).join(' : ');
  if (date) date.textContent = [now.getDate(), now.getMonth() + 1, now.getFullYear() - 40].join(' / ');
}
