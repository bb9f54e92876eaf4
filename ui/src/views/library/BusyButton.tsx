import { LoaderCircle } from "lucide-react";
import type { ButtonHTMLAttributes } from "react";
import { mergeClassNames } from "../../lib/mergeClassNames";

type BusyButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & { busy: boolean };

// A button whose own action runs: a spinner after its content and aria-busy until the answer. It is disabled like the
// pane's other buttons meanwhile, but keeps its full colour while they dim.
export function BusyButton({ busy, disabled, className, children, ...rest }: BusyButtonProps) {
  return (
    <button
      type="button"
      {...rest}
      disabled={disabled || busy}
      aria-busy={busy}
      className={mergeClassNames(className, busy && "disabled:opacity-100")}
    >
      {children}
      {busy && <LoaderCircle data-busy-spinner="" aria-hidden="true" className="size-3.5 shrink-0 animate-spin" />}
    </button>
  );
}
