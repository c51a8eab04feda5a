// A notification one feature raises and the app binds to what other features do about it, so that
// no feature needs to know who listens.

import { fail } from "./failure.js";

/**
 * A named notification with its listeners, called in the order they were bound. A listener's
 * failure, thrown or as a rejected promise, goes to `fail` and stops none of the others.
 * @template {unknown[]} [Args=[]]
 */
export class Notice {
  /** @type {Array<(...args: Args) => unknown>} */
  #listeners = [];

  /** @param {(...args: Args) => unknown} listener */
  bind(listener) {
    this.#listeners.push(listener);
  }

  /**
   * Tells every listener; resolves when all of them have finished.
   * @param {Args} args
   * @returns {Promise<void>}
   */
  async raise(...args) {
    const running = this.#listeners.map((listener) => {
      try {
        return Promise.resolve(listener(...args)).catch(fail);
      } catch (error) {
        fail(error);
        return Promise.resolve();
      }
    });
    await Promise.all(running);
  }
}
