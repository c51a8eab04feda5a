// The toast: one transient message line at the foot of the window.

/** The toast's looks; they stay the same in both themes. */
export const ToastLook = Object.freeze({ Normal: "normal", Error: "error", Success: "success" });

const ERROR_MS = 7000;
const OTHER_MS = 3500;

/** @type {ReturnType<typeof setTimeout> | null} */
let toastTimer = null;

/**
 * Shows a message, replacing the one shown and its timer. `true` asks for the error look; a
 * `ToastLook` value names the look outright.
 * @param {string} message
 * @param {boolean | string} [look]
 */
export function toast(message, look = false) {
  const box = document.getElementById("toast");
  if (!box) return;
  const name = look === true ? ToastLook.Error : look === false ? ToastLook.Normal : look;
  if (toastTimer) clearTimeout(toastTimer);
  box.textContent = String(message ?? "");
  box.dataset.look = name;
  box.hidden = false;
  toastTimer = setTimeout(() => {
    box.hidden = true;
    toastTimer = null;
  }, name === ToastLook.Error ? ERROR_MS : OTHER_MS);
}
