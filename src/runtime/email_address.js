// One address shape for every form of the system that asks for an e-mail: the company's
// contact form and the messenger's registration share it, and the message that refuses it.

// The sample shown in the forms' e-mail fields and in the message that refuses a bad address.
const EMAIL_SAMPLE = 'wanderer@example.dusk';
const EMAIL_FORMAT_MESSAGE = '请输入有效的邮箱格式，如：' + EMAIL_SAMPLE;

// No spaces, one at sign, and a full stop with something on both sides somewhere after it.
function isValidEmail(value) {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(value);
}
