// The page's entry point.

import { start } from "./start.js";

start();
