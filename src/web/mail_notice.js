// In a web browser no desktop announces the mails: once the relay has taken one, the page
// itself says so, over whatever is open, naming the mail (its subject, as the relay sends
// it) and the address it goes to. Each notice stays until the player closes it; a request
// that was refused or failed shows nothing here. The program's page leaves this to the
// desktop's own notices.
function tellMailTaken(to, subject) {
  if (!isWebEdition()) return;
  // The address is the player's own text: it goes in as text, never as markup.
  const address = document.createElement('span');
  address.className = 'mailnoticeaddress';
  address.textContent = to;
  // The closing phrase stays on one line: a line of its last two characters alone reads badly.
  const closing = document.createElement('span');
  closing.className = 'mailnoticephrase';
  closing.textContent = '请在邮箱中查收。';
  // The quotation marks are the language's own, so they go with the words around them.
  const named = subject ? '：“' + subject + '”，' : '，';
  showWebNotice('新邮件', ['邮件已发送至 ', address, named, closing]);
}

// A notice of the page's own, in one column with the others and in the look of the game's
// windows: a title, one paragraph (its texts and elements, in order) and "关闭"; `onClose`
// runs when the player closes it.
function showWebNotice(titleText, paragraph, onClose, closeLabel, language) {
  const notice = document.createElement('div');
  notice.className = 'window-regular mailnotice';
  if (language) notice.lang = language;
  notice.setAttribute('role', 'status');
  const title = document.createElement('span');
  title.className = 'title';
  title.textContent = titleText;
  const content = document.createElement('div');
  content.className = 'content';
  const text = document.createElement('p');
  text.append(...paragraph);
  const buttons = document.createElement('div');
  buttons.className = 'button';
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = closeLabel || '关闭';
  close.addEventListener('click', function () {
    notice.remove();
    if (onClose) onClose();
  });
  buttons.appendChild(close);
  content.append(text, buttons);
  notice.append(title, content);
  noticeColumn().appendChild(notice);
}

// The column the notices stand in, made the first time one is shown.
function noticeColumn() {
  let column = document.getElementById('mailnotices');
  if (!column) {
    column = document.createElement('aside');
    column.id = 'mailnotices';
    column.setAttribute('aria-label', '邮件通知');
    document.body.appendChild(column);
  }
  return column;
}
