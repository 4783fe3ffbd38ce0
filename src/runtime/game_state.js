// The player's progress: one record under "booleanConfig".
const defaultBooleanConfig = {
  bool1: false,
  bool2: false,
  bool3: false,
  bool4: false,
  email: '',
  bool5: false,
  bool6: false,
  favoriteurl: `
        <div class="favoritepage" onclick="topage('brw-duskvane-dusk')">
          <div><span class="name">Duskvane 主页</span><span class="url">http://brw.duskvane.dusk</span></div>
          <span onclick="event.stopPropagation(); this.parentElement.remove(),savefavorite()"></span>
        </div>
        <div class="favoritepage" onclick="topage('brw-randomweb-dusk')">
          <div><span class="name">随机有趣网站</span><span class="url">http://brw.randomweb.dusk</span></div>
          <span onclick="event.stopPropagation(); this.parentElement.remove(),savefavorite()"></span>
        </div>
      `,
};

const BOOLEAN_CONFIG_KEY = 'booleanConfig';
const UNREADABLE_RECORD_KEY = 'booleanConfig.unreadable';

// A record we cannot parse is never thrown away: it is kept under its own key and the game
// goes on from the default.
function setAsideUnreadableRecord(text) {
  let key = UNREADABLE_RECORD_KEY;
  const earlier = storageGet(key);
  if (earlier !== null && earlier !== text) key = UNREADABLE_RECORD_KEY + '.' + Date.now();
  if (!storageSet(key, text)) return false;
  storageSet(BOOLEAN_CONFIG_KEY, JSON.stringify(defaultBooleanConfig));
  return true;
}

// Returns the stored record as stored, or the default record when nothing is stored yet.
function getBooleanConfig() {
  const text = storageGet(BOOLEAN_CONFIG_KEY);
  if (text === null || text === '') return Object.assign({}, defaultBooleanConfig);
  let record;
  try {
    record = JSON.parse(text);
  } catch (e) {
    record = undefined;
  }
  if (record === null || typeof record !== 'object' || Array.isArray(record)) {
    setAsideUnreadableRecord(text);
    return Object.assign({}, defaultBooleanConfig);
  }
  return record;
}

// Changes one field and writes the whole record back.
function updateBooleanConfig(key, value) {
  const record = getBooleanConfig();
  record[key] = value;
  storageSet(BOOLEAN_CONFIG_KEY, JSON.stringify(record));
}

// Stores the default record on the very first run; an existing record is left as it is.
function initStorage() {
  const text = storageGet(BOOLEAN_CONFIG_KEY);
  if (text === null || text === '') storageSet(BOOLEAN_CONFIG_KEY, JSON.stringify(defaultBooleanConfig));
}

// A number in [0, 1): the fractional part of a scaled sine of a jittered clock.
function betterRandom() {
  const t = Date.now() + Math.random() * 100000;
  const x = Math.sin(t) * 10000;
  const fraction = x - Math.floor(x);
  // A negative x a hair below zero rounds up to exactly 1.
  return fraction < 1 ? fraction : 0;
}
