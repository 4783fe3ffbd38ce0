// The two password-protected archives. Each opens on its password form; the right
// password, typed exactly, shows its one entry.
const ARCHIVES = {
  1: {
    form: 'zippassword',
    field: 'zippasswordinput',
    list: 'zipcontent',
    answer: 'archiveSecretPassword',
  },
  2: {
    form: 'zippassword2',
    field: 'zippasswordinput2',
    list: 'zipcontent2',
    answer: 'archiveDownloadPassword',
  },
};

function validzippassword(number) {
  const archive = ARCHIVES[number];
  const typed = document.getElementById(archive.field).value;
  if (typed === '') {
    openwarning2('请输入密码！');
  } else if (isAnswer(archive.answer, typed)) {
    hideScreen(archive.form);
    showScreen(archive.list, 'flex');
  } else {
    openwarning2('密码错误！');
  }
}

// Locks the archive's view again.
function clearpassword(number) {
  const archive = ARCHIVES[number];
  showScreen(archive.form, 'flex');
  hideScreen(archive.list);
}
