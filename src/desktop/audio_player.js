// One audio element serves both sound windows; a window attaches it when it opens and
// closing the window detaches it again.
const audioSources = { 1: 'music.mp3', 2: 'testsound.wav' };
const audioPlayer = new Audio();
let isPlaying = false;

// The controls of each sound window, by source number.
const PLAYER_CONTROL_IDS = {
  1: ['playPauseBtn', 'progressBar', 'progressContainer', 'volumeControl', 'currentTime', 'duration'],
  2: ['playPauseBtn2', 'progressBar2', 'progressContainer2', 'volumeControl2', 'currentTime2', 'duration2'],
};
let playPauseBtn, progressBar, progressContainer, volumeControl, currentTimeText, durationText;

// Some engines refuse media from the program's own address scheme, so the player is given
// the very same served bytes as a blob address. Each file is fetched once per page. A press
// of play while the file is still being fetched is kept and carried out once it arrives.
const audioBlobAddresses = {};
let audioSourceRequest = 0;
let audioSourceReady = false;

function setAudioSource(name) {
  const request = ++audioSourceRequest;
  audioSourceReady = false;
  const use = function (address) {
    if (request !== audioSourceRequest) return;
    audioPlayer.src = address;
    audioSourceReady = true;
    if (isPlaying) startPlayback();
  };
  if (audioBlobAddresses[name]) return use(audioBlobAddresses[name]);
  fetch(name)
    .then(function (response) {
      return response.blob();
    })
    .then(function (blob) {
      audioBlobAddresses[name] = URL.createObjectURL(blob);
      use(audioBlobAddresses[name]);
    })
    .catch(function () {
      use(name);
    });
}

function clearAudioSource() {
  audioSourceRequest++;
  audioSourceReady = false;
  audioPlayer.removeAttribute('src');
  audioPlayer.load();
}

function showPlayerButton(state) {
  if (playPauseBtn) playPauseBtn.className = 'playpausebtn ' + state;
}

function musicPlayer(number) {
  [playPauseBtn, progressBar, progressContainer, volumeControl, currentTimeText, durationText] = PLAYER_CONTROL_IDS[
    number
  ].map(function (id) {
    return document.getElementById(id);
  });
  volumeControl.value = 1;
  audioPlayer.volume = 1;
  if (isPlaying) {
    audioPlayer.pause();
    isPlaying = false;
    showPlayerButton('play');
  }
  setAudioSource(audioSources[number]);
  progressBar.style.width = '0%';
  currentTimeText.textContent = '0:00';
  durationText.textContent = '0:00';
  audioPlayer.addEventListener('loadedmetadata', showDuration, { once: true });
  playPauseBtn.addEventListener('click', togglePlayback);
  audioPlayer.addEventListener('timeupdate', showProgress);
  audioPlayer.addEventListener('ended', playbackEnded);
  volumeControl.addEventListener('input', changeVolume);
}

function showDuration() {
  durationText.textContent = formatTime(audioPlayer.duration);
}

// The flag flips at once; a start that fails leaves the play sign showing. Before the source
// is set the flag alone records the press: setAudioSource starts playback if it is still
// set then, so a second press in the meantime cancels the start.
function togglePlayback() {
  if (isPlaying) {
    audioPlayer.pause();
    showPlayerButton('play');
  } else if (audioSourceReady) {
    startPlayback();
  }
  isPlaying = !isPlaying;
}

function startPlayback() {
  const started = audioPlayer.play();
  if (started && typeof started.then === 'function') {
    started.then(
      function () {
        showPlayerButton('stop');
      },
      function () {},
    );
  } else {
    showPlayerButton('stop');
  }
}

function showProgress() {
  const duration = audioPlayer.duration;
  if (!isFinite(duration) || duration <= 0) return;
  progressBar.style.width = (audioPlayer.currentTime / duration) * 100 + '%';
  currentTimeText.textContent = formatTime(audioPlayer.currentTime);
  durationText.textContent = formatTime(duration);
}

function playbackEnded() {
  showPlayerButton('play');
  isPlaying = false;
}

function changeVolume() {
  audioPlayer.volume = Number(volumeControl.value);
}

function formatTime(seconds) {
  const minutes = Math.floor(seconds / 60);
  const rest = Math.floor(seconds % 60);
  return minutes + ':' + (rest < 10 ? '0' : '') + rest;
}

// Closing a sound window silences it and forgets the position.
function exitmusic() {
  audioPlayer.removeEventListener('timeupdate', showProgress);
  audioPlayer.removeEventListener('ended', playbackEnded);
  audioPlayer.removeEventListener('loadedmetadata', showDuration);
  if (playPauseBtn) playPauseBtn.removeEventListener('click', togglePlayback);
  if (volumeControl) volumeControl.removeEventListener('input', changeVolume);
  audioPlayer.pause();
  isPlaying = false;
  showPlayerButton('play');
  audioPlayer.currentTime = 0;
  clearAudioSource();
}
