// The page's timers on a clock a test can move on, as Playwright's page clock does in
// Chromium; Firefox driven over WebDriver BiDi has no such clock of its own. Game time runs
// with real time, and `advance(ms)` makes it jump ahead: every timer that falls due on the
// way fires in order, each seeing Date at its own moment, so the wizard's 157 s slideshow
// passes in a moment and still takes its steps in the order a player sees them.
//
// `installGameClock` runs inside the page, before the page's own scripts, in every new
// document (a reload starts over at real time). It replaces setTimeout, setInterval, their
// clear functions and Date; style animations, requestAnimationFrame, media and
// performance.now keep real time. The page reaches it as `window.testGameClock`.
function installGameClock() {
  const RealDate = Date;
  const realSetTimeout = window.setTimeout.bind(window);
  const realClearTimeout = window.clearTimeout.bind(window);
  // A timer firing more often than this within one jump is a page stuck in a loop.
  const MOST_FIRINGS_IN_A_JUMP = 100000;

  let ahead = 0; // how far game time has jumped past real time
  let heldAt = null; // game time while a jump fires a timer
  const now = () => (heldAt !== null ? heldAt : RealDate.now() + ahead);

  const timers = new Map();
  let lastId = 0;
  let wake = null;

  function nextDue() {
    let first = null;
    for (const timer of timers.values())
      if (!first || timer.due < first.due || (timer.due === first.due && timer.id < first.id)) first = timer;
    return first;
  }

  function fire(timer) {
    if (timer.repeat) timer.due = now() + Math.max(1, timer.delay);
    else timers.delete(timer.id);
    try {
      timer.callback.apply(window, timer.args);
    } catch (error) {
      // Reported as the browser reports an error thrown in a timer, and the clock goes on.
      realSetTimeout(() => {
        throw error;
      });
    }
  }

  // One real timer wakes the clock when the earliest game timer falls due in real time.
  function schedule() {
    if (wake !== null) realClearTimeout(wake);
    wake = null;
    const first = nextDue();
    if (!first) return;
    wake = realSetTimeout(
      () => {
        wake = null;
        for (let timer = nextDue(); timer && timer.due <= now(); timer = nextDue()) fire(timer);
        schedule();
      },
      Math.max(0, first.due - now()),
    );
  }

  function add(handler, ms, args, repeat) {
    if (typeof handler !== 'function')
      throw new TypeError('the game clock runs timers given as functions, not as source text');
    const delay = Math.max(0, Number(ms) || 0);
    const id = ++lastId;
    timers.set(id, { id, callback: handler, args, delay, repeat, due: now() + delay });
    schedule();
    return id;
  }

  function clear(id) {
    if (timers.delete(id)) schedule();
  }

  function jump(ms) {
    const target = now() + ms;
    let fired = 0;
    try {
      for (let timer = nextDue(); timer && timer.due <= target; timer = nextDue()) {
        if (++fired > MOST_FIRINGS_IN_A_JUMP)
          throw new Error(`the page's timers fired over ${MOST_FIRINGS_IN_A_JUMP} times in one jump`);
        heldAt = Math.max(timer.due, heldAt === null ? -Infinity : heldAt);
        fire(timer);
      }
    } finally {
      heldAt = null;
      ahead = Math.max(ahead, target - RealDate.now());
      schedule();
    }
    return fired;
  }

  window.setTimeout = (handler, ms, ...args) => add(handler, ms, args, false);
  window.setInterval = (handler, ms, ...args) => add(handler, ms, args, true);
  window.clearTimeout = clear;
  window.clearInterval = clear;

  // Date as the page sees it: no arguments, or Date.now(), give game time.
  function GameDate(...args) {
    if (!new.target) return new RealDate(now()).toString();
    return args.length ? new RealDate(...args) : new RealDate(now());
  }
  GameDate.prototype = RealDate.prototype;
  GameDate.now = () => Math.floor(now());
  GameDate.parse = RealDate.parse;
  GameDate.UTC = RealDate.UTC;
  window.Date = GameDate;

  Object.defineProperty(window, 'testGameClock', {
    value: Object.freeze({
      now,
      // Moves game time on by `ms`, firing what falls due on the way; resolves to how many
      // fired. The timers run in a task of their own, as the browser runs them, not inside
      // the caller's script: a timer that reloads the page must not do so from within it.
      advance(ms) {
        if (!(Number.isFinite(ms) && ms >= 0))
          return Promise.reject(new RangeError('advance takes a number of milliseconds >= 0'));
        return new Promise((resolve, reject) =>
          realSetTimeout(() => {
            try {
              resolve(jump(ms));
            } catch (error) {
              reject(error);
            }
          }),
        );
      },
    }),
  });
}

module.exports = { installGameClock };
