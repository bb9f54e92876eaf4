import { useCallback, useLayoutEffect, useRef } from "react";

// A callback whose identity never changes but that always runs the latest function given, so that memoised rows
// are not re-rendered because their parent made a new closure.
export function useLatestCallback<Args extends unknown[], Result>(callback: (...args: Args) => Result) {
  const latest = useRef(callback);
  useLayoutEffect(() => {
    latest.current = callback;
  });
  return useCallback((...args: Args) => latest.current(...args), []);
}
