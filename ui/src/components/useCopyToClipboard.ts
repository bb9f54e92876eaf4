import { useCallback, useEffect, useRef, useState } from "react";

// copy(text) writes to the clipboard and shows copiedValue for a moment; a failed write rejects and changes nothing.
export function useCopyToClipboard(duration = 1200) {
  const [copiedValue, setCopiedValue] = useState<string | null>(null);
  const timer = useRef<number | undefined>(undefined);

  useEffect(() => () => window.clearTimeout(timer.current), []);

  const copy = useCallback(
    async (text: string) => {
      await navigator.clipboard.writeText(text);
      setCopiedValue(text);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => {
        setCopiedValue((current) => (current === text ? null : current));
      }, duration);
    },
    [duration],
  );

  return { copy, copiedValue };
}
