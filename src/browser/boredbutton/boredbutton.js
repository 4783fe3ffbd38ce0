// Odd things to do right now, for whoever has run out of things to do; a few of them for
// the office machines that are always standing around.
const randomideas = [
  '用袜子当手套，坚持30秒。',
  '倒立过来尝试浏览网页10秒。',
  '对着显示器念一遍你今天吃过的所有东西，假装它在认真做记录。',
  '在纸上画一个软盘，然后假装把纸塞进抽屉“存档”。',
  '把一杯杏仁水举过头顶，向看不见的观众敬酒。',
  '只用左手的两根手指，打出你的全名。',
  '给你的键盘取一个名字，并郑重地向它道谢。',
  '用打字机打一句“HELLO WORLD”，然后撕下来贴墙上。',
  '模仿传真机接通时的声音，坚持叫满10秒。',
  '闭上眼睛，凭记忆在桌面上敲出键盘最上面一排字母。',
  '用“如果___（物品）是一首歌，它会是什么风格？”造句。',
  '把文件柜的抽屉从上到下拉开一遍，再按相反的顺序关上。',
  '假装自己是一台点阵打印机，一边发出“吱吱”声，一边一个字一个字地读完这句话。',
  '数一数头顶的日光灯管，再给每一根取个外号。',
  // A level's name is one word: "Level" never ends a line without its number.
  '拿起电话听筒，用最正式的语气说：“这里是Level\u00a00，请讲。”然后挂掉。',
  '用回形针折一只小狗，放在显示器上方替你看守屏幕。',
  '把鼠标翻过来，转一转底下的小球，想象它这辈子走过多远的路。',
  '在墙纸上找出一块最像人脸的污渍，和它对视20秒。',
  '把你的名字倒着写三遍，然后大声读出来。',
  '给明天的自己写一张便条，藏到键盘底下。',
  '绕着你的椅子慢慢走三圈，每一圈换一种走路姿势。',
  '拿一张软盘当扇子，给正在发热的主机扇扇风。',
  '把计算器当“微型电脑”，假装编程（按一堆乱七八糟的数字）。',
];

// The bored button: shows one idea, replacing the last. Repeats are allowed; nothing
// remembers what was shown.
function getrandomidea() {
  const idea = randomideas[Math.floor(betterRandom() * randomideas.length)];
  document.getElementById('boredbuttoncontent').textContent = idea;
}
