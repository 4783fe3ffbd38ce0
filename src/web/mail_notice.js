// In a web browser no desktop announces the mails: once the relay has taken one, the page
// itself says so, over whatever is open, naming the mail (its subject, as the relay sends
// it) and the address it goes to. Each notice stays until the player closes it; a request
// that was refused or failed shows nothing here. The program's page leaves this to the
// desktop's own notices.
function tellMailTaken(to, subject) {
  if (!isWebEdition()) return;
  const column = noticeColumn();
  const notice = document.createElement('div');
  notice.className = 'window-regular mailnotice';
  notice.setAttribute('role', 'status');
  const title = document.createElement('span');
  title.className = 'title';
  title.textContent = '新邮件';
  const content = document.createElement('div');
  content.className = 'content';
  // The address is the player's own text: it goes in as text, never as markup.
  const text = document.createElement('p');
  const address = document.createElement('span');
  address.className = 'mailnoticeaddress';
  address.textContent = to;
  // The closing phrase stays on one line: a line of its last two characters alone reads badly.
  const closing = document.createElement('span');
  closing.className = 'mailnoticephrase';
  closing.textContent = '请在邮箱中查收。';
  text.append('邮件已发送至 ', address, '：' + (subject ? '“' + subject + '”' : '') + '，', closing);
  const buttons = document.createElement('div');
  buttons.className = 'button';
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = '关闭';
  close.addEventListener('click', function () {
    notice.remove();
  });
  buttons.appendChild(close);
  content.append(text, buttons);
  notice.append(title, content);
  column.appendChild(notice);
}

// A notice of the page's own, in the same column and look as the mails': a title, one
// paragraph of text and "关闭"; `onClose` runs when the player closes it.
function showWebNotice(titleText, message, onClose) {
  const column = noticeColumn();
  const notice = document.createElement('div');
  notice.className = 'window-regular mailnotice';
  notice.setAttribute('role', 'status');
  const title = document.createElement('span');
  title.className = 'title';
  title.textContent = titleText;
  const content = document.createElement('div');
  content.className = 'content';
  const text = document.createElement('p');
  text.textContent = message;
  const buttons = document.createElement('div');
  buttons.className = 'button';
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = '关闭';
  close.addEventListener('click', function () {
    notice.remove();
    if (onClose) onClose();
  });
  buttons.appendChild(close);
  content.append(text, buttons);
  notice.append(title, content);
  column.appendChild(notice);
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
