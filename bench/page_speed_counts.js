// Counters for the page-speed benchmark (bench/page_speed.mjs), set up once in the page: the
// display handles, decoded pictures and event listeners alive, the page's failures and the time
// each refresh of the sheet panel is painted. In Chromium it runs before the page's own scripts;
// in the desktop window, at the start of the probe.
if (!window.__ruvexBenchCounts) {
  const counts = { urls: 0, bitmaps: 0, urlsMade: 0, bitmapsMade: 0, errors: /** @type {string[]} */ ([]) };
  window.__ruvexBenchCounts = counts;
  const live = new Set();
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (blob) => {
    const url = create(blob);
    live.add(url);
    counts.urls = live.size;
    counts.urlsMade += 1;
    return url;
  };
  URL.revokeObjectURL = (url) => {
    live.delete(url);
    counts.urls = live.size;
    revoke(url);
  };
  const decode = window.createImageBitmap.bind(window);
  const open = new WeakSet();
  window.createImageBitmap = async (...args) => {
    const bitmap = await decode(...args);
    open.add(bitmap);
    counts.bitmaps += 1;
    counts.bitmapsMade += 1;
    return bitmap;
  };
  const close = ImageBitmap.prototype.close;
  ImageBitmap.prototype.close = function closeCounted() {
    if (open.delete(this)) counts.bitmaps -= 1;
    return close.call(this);
  };
  // Listeners by target, type and phase; a target no longer in the document (or collected) does
  // not count, nor does a listener that removes itself after one call.
  const targets = [];
  const listeners = new WeakMap();
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  const phase = (options) => (typeof options === "boolean" ? options : Boolean(options?.capture));
  const drop = (target, type, listener, options) => listeners.get(target)?.get(`${type} ${phase(options)}`)?.delete(listener);
  EventTarget.prototype.addEventListener = function addCounted(type, listener, options) {
    if (listener && !(typeof options === "object" && options?.once)) {
      if (!listeners.has(this)) {
        listeners.set(this, new Map());
        targets.push(new WeakRef(this));
      }
      const byType = listeners.get(this);
      const key = `${type} ${phase(options)}`;
      if (!byType.has(key)) byType.set(key, new Set());
      byType.get(key).add(listener);
      const signal = typeof options === "object" ? options?.signal : null;
      if (signal) add.call(signal, "abort", () => drop(this, type, listener, options), { once: true });
    }
    return add.call(this, type, listener, options);
  };
  EventTarget.prototype.removeEventListener = function removeCounted(type, listener, options) {
    drop(this, type, listener, options);
    return remove.call(this, type, listener, options);
  };
  counts.listeners = () => {
    let n = 0;
    for (const ref of targets) {
      const target = ref.deref();
      if (!target || (target instanceof Node && target !== document && !target.isConnected)) continue;
      for (const set of listeners.get(target).values()) n += set.size;
    }
    return n;
  };
  const consoleError = console.error.bind(console);
  console.error = (...args) => {
    counts.errors.push(args.map((a) => (a instanceof Error ? a.message : String(a))).join(" "));
    consoleError(...args);
  };
  window.addEventListener("error", (e) => counts.errors.push(`page error: ${e.message}`));
  window.addEventListener("unhandledrejection", (e) => counts.errors.push(`unhandled: ${e.reason}`));
  // The time each refresh of the sheet panel is painted: the task after the frame that follows it.
  const paints = [];
  counts.paints = paints;
  const markAt = performance.mark.bind(performance);
  performance.mark = (name, ...rest) => {
    const entry = markAt(name, ...rest);
    if (name === "ruvex:sheet-drawn") {
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => paints.push(performance.now());
        channel.port2.postMessage(null);
      });
    }
    return entry;
  };
}
