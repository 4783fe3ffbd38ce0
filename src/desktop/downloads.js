// Files that reach the download folder by play, remembered in the game-state record.
const DOWNLOAD_FLAGS = { 1: 'bool2', 2: 'bool3' };

// The folder shows what has been fetched, or "空".
function downloadfolder() {
  const record = getBooleanConfig();
  if (record.bool2) showScreen('downloadzip', 'flex');
  else hideScreen('downloadzip');
  if (record.bool3) showScreen('downloadshudu', 'flex');
  else hideScreen('downloadshudu');
  if (!record.bool2 && !record.bool3) showScreen('downloadnone', 'flex');
  else hideScreen('downloadnone');
}

// A download takes two seconds behind the overlay; the flag is written only at its end, so
// a reload in between leaves the file absent.
function download(number) {
  const flag = DOWNLOAD_FLAGS[number];
  const record = getBooleanConfig();
  showScreen('downloadblock', 'flex');
  showScreen('blockallblock', 'flex');
  if (!record[flag]) {
    showScreen('downloading', 'block');
    hideScreen('downloaddone');
    setTimeout(function () {
      hideScreen('downloading');
      showDownloadMessage('下载完毕。');
      updateBooleanConfig(flag, true);
      downloadfolder();
    }, 2000);
  } else {
    hideScreen('downloading');
    showDownloadMessage('文件已存在。');
  }
}

function showDownloadMessage(message) {
  showScreen('downloaddone', 'block');
  document.getElementById('downloadwarning').textContent = message;
}

function closedownload() {
  hideScreen('downloadblock');
  hideScreen('blockallblock');
}

// The hidden trigger: twelve clicks within two seconds of the first start the download of
// the archive. The first click opens a counting window, the next ten are counted, the
// twelfth starts it. Once the archive is fetched the trigger is spent.
let tempclick = 0;
let boolclick = false;

function downloadzip2() {
  if (getBooleanConfig().bool2) return;
  if (!boolclick) {
    boolclick = true;
    setTimeout(function () {
      boolclick = false;
      tempclick = 0;
    }, 2000);
  } else if (tempclick >= 10) {
    download(1);
    boolclick = false;
    tempclick = 0;
  } else {
    tempclick += 1;
  }
}
