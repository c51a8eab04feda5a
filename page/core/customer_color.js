// Each customer's colour, the same for a name on every computer: the design cards, the customer
// list and the sheet previews all mark a customer with it.

const PALETTE = Object.freeze([
  "#F59E0B", "#3B82F6", "#10B981", "#A855F7", "#EF4444", "#06B6D4", "#EC4899", "#84CC16", "#F97316", "#6366F1",
]);

/**
 * The customer's colour, the same for a name on every computer.
 * @param {string} name
 */
export function customerColor(name) {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 33) + name.charCodeAt(i)) >>> 0;
  return PALETTE[h % PALETTE.length];
}
