// The answers to the game's locks. The page never holds their text: the build writes a
// digest of each from the settings, and a typed answer is right when its digest is the
// same. Each digest covers the answer's name as well, so that none is the bare digest of a
// common word, and two locks with one answer do not show it.

function answerDigest(name, text) {
  return sha256Hex('duskvaneos:' + name + ':' + text);
}

// Whether `text` is exactly the answer called `name`. An answer the settings do not give
// is never matched.
function isAnswer(name, text) {
  const digests = GAME_SETTINGS.answerDigests;
  if (typeof text !== 'string' || !Object.prototype.hasOwnProperty.call(digests, name)) return false;
  return answerDigest(name, text) === digests[name];
}

// Whether `text` contains the code word anywhere, case and all: each stretch of the code
// word's length (in UTF-16 units, as the page's strings count) is tried in turn.
function containsCodeWord(text) {
  const length = GAME_SETTINGS.codeWordLength;
  if (typeof text !== 'string' || !(length > 0)) return false;
  for (let start = 0; start + length <= text.length; start++) {
    if (isAnswer('codeWord', text.slice(start, start + length))) return true;
  }
  return false;
}
