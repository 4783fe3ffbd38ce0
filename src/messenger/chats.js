// The signed-in messenger: contacts and their chats.

// The contacts by the key their row passes to openchat; each key names its row and its chat.
const CHAT_CONTACTS = ['david', 'dump', 'ricky', 'michell', 'pamel'];

// Shows one contact's chat from its first message, with the offline reply box below it. An
// unknown key still opens both panels, empty, and leaves the picture as it was.
function openchat(name) {
  scrolltotop();
  document.getElementById('dvoschat').setAttribute('style', 'display: flex');
  document.getElementById('dvossend').setAttribute('style', 'display: flex');
  document.querySelectorAll('#dvnmafterlogin .friend').forEach(function (row) {
    row.className = 'friend';
  });
  document.querySelectorAll('#dvnmafterlogin .subchat').forEach(function (chat) {
    chat.setAttribute('style', 'display:none');
  });
  if (CHAT_CONTACTS.indexOf(name) < 0) return;
  const row = document.getElementById('friend-' + name);
  document.getElementById('chat-' + name).setAttribute('style', 'display: block');
  row.className = 'friend select';
  // The row already carries the contact's picture; the frame beside the chat borrows it.
  document.getElementById('chatavatar').src = row.querySelector('img').src;
}
