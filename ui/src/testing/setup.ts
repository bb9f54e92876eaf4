import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// React's act() is supported here; each test starts on an empty page.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
afterEach(() => {
  cleanup();
  delete window.__DORNAVELT__;
  localStorage.clear();
});
