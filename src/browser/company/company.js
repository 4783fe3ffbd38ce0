// Duskvane's website: three tabs and a contact form. A message that carries the company's
// code word is the recruitment test's answer and sends the ending mail.

const DV_TABS = [
  { tab: 'dvintroducebutton', section: 'dvintroduce' },
  { tab: 'dvbussinessbutton', section: 'dvbussiness' },
  { tab: 'dvcontactusbutton', section: 'dvcontactus' },
];

const DV_FORM_FIELDS = ['dvcontactcontent', 'dvcontactname', 'dvcontactemail', 'dvcontactsalutation'];

// A new visitor to the contact tab, or a message just sent, starts from an empty form.
function cleardvcontactform() {
  DV_FORM_FIELDS.forEach(function (id) {
    document.getElementById(id).value = '';
  });
}

// Tabs 1 to 3 switch the section; 4 only empties the form. Clicking the tab already chosen
// just goes back to the top, so a half-written message survives it.
function dvopen(num) {
  scrolltotop();
  if (num === 4) {
    cleardvcontactform();
    return;
  }
  const chosen = DV_TABS[num - 1];
  if (!chosen || document.getElementById(chosen.tab).classList.contains('select')) return;
  DV_TABS.forEach(function (entry) {
    const on = entry === chosen;
    document.getElementById(entry.tab).className = on ? 'select' : '';
    if (on) showScreen(entry.section, 'flex');
    else hideScreen(entry.section);
  });
  if (num === 3) cleardvcontactform();
}

// The notice box over the browser; a later notice replaces the text of an open one.
function sendmessagedvwarning(content) {
  showScreen('dvwarning', 'flex');
  document.getElementById('dvwarningcontent').textContent = content;
}

// The checks run in the order the form reads; the first that fails is the only one shown
// and the fields stay as typed. Everything sent reports success, code word or not.
function sendmessagetodv() {
  const name = document.getElementById('dvcontactname').value;
  const salutation = document.getElementById('dvcontactsalutation').value;
  const email = document.getElementById('dvcontactemail').value;
  const content = document.getElementById('dvcontactcontent').value;

  if (name === '') return sendmessagedvwarning('请输入姓名！');
  if (salutation === '') return sendmessagedvwarning('请输入称谓！');
  if (!isValidEmail(email)) return sendmessagedvwarning(EMAIL_FORMAT_MESSAGE);
  if (content === '') return sendmessagedvwarning('请输入内容！');

  // The company's answer comes by mail; if the relay cannot take it, the player hears so
  // and may send the message again.
  if (containsCodeWord(content)) {
    sendMail2(email, name, salutation).then(function (outcome) {
      if (outcome && !outcome.ok) sendmessagedvwarning('回信未能寄出：' + relayFailureMessage(outcome));
    });
  }
  sendmessagedvwarning('发送成功！');
  dvopen(4);
}
