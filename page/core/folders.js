// The library's two top folders: the customers' folders and the saved order sheets.

export const CUSTOMERS = "Customers";
export const ORDER_SHEETS = "Order Sheets";
/** Where archived customers' folders go, inside Customers. */
export const ARCHIVED = ".archived";
