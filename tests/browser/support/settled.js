// Waiting until a page has settled, instead of a pause of a guessed length:
// the page counts what it still has under way from its first script on,
// and a test waits until nothing is left.

/**
 * Runs in the page before its own scripts (openApp installs it). Counts the
 * fetches until their body is read, and the timers due within a second (the
 * debounced searches and recalculations that lead to a request); longer
 * ones, such as a toast's, are left out. window.__korvoUnderWay() gives the
 * count.
 */
export function countWorkUnderWay() {
  let reads = 0;
  const timers = new Set();
  window.__korvoUnderWay = () => reads + timers.size;
  const track = (promise) => {
    reads += 1;
    return promise.finally(() => { reads -= 1; });
  };
  const fetch = window.fetch.bind(window);
  window.fetch = (...args) => track(fetch(...args));
  for (const name of ['text', 'json', 'arrayBuffer', 'blob']) {
    const read = Response.prototype[name];
    Response.prototype[name] = function readTracked(...args) { return track(read.apply(this, args)); };
  }
  const setTimer = window.setTimeout.bind(window);
  const clearTimer = window.clearTimeout.bind(window);
  window.setTimeout = (callback, delay = 0, ...args) => {
    if (!(Number(delay) < 1000) || typeof callback !== 'function') return setTimer(callback, delay, ...args);
    const id = setTimer((...given) => {
      timers.delete(id);
      callback(...given);
    }, delay, ...args);
    timers.add(id);
    return id;
  };
  window.clearTimeout = (id) => {
    timers.delete(id);
    clearTimer(id);
  };
}

/**
 * Waits until `page` has settled: no fetch or short timer under way, its
 * fonts and images loaded, for two animation frames in a row (so that what
 * the last answer started has run and been laid out). Rejects after
 * `timeout` ms with what is still under way.
 */
export async function settled(page, { timeout = 10000 } = {}) {
  await page.evaluate(async (limit) => {
    const frame = () => new Promise((resolve) => { requestAnimationFrame(() => resolve()); });
    const calm = () => window.__korvoUnderWay() === 0 && document.fonts.status === 'loaded'
      && [...document.images].every((image) => image.complete);
    const deadline = performance.now() + limit;
    for (let calmFrames = 0; calmFrames < 2;) {
      if (performance.now() > deadline) {
        throw new Error(`the page did not settle: ${window.__korvoUnderWay()} fetches and timers under way`);
      }
      await frame();
      calmFrames = calm() ? calmFrames + 1 : 0;
    }
  }, timeout);
}
