import type { ReactNode } from "react";
import { scanInline, type InlineToken } from "./scanInline";

const SAFE_LINK = /^(?:https?|mailto):/i;

// The address a link may carry: only web and mail targets; anything else (javascript:, data:, relative) gets none.
export function safeHref(target: string): string | undefined {
  return SAFE_LINK.test(target) ? target : undefined;
}

function renderToken(token: InlineToken, key: number): ReactNode {
  switch (token.type) {
    case "text":
      return token.value;
    case "code":
      return <code key={key}>{token.value}</code>;
    case "strong":
      return <strong key={key}>{renderInline(token.value)}</strong>;
    case "em":
      return <em key={key}>{renderInline(token.value)}</em>;
    case "link":
      return (
        <a key={key} href={safeHref(token.href)} target="_blank" rel="noopener noreferrer">
          {renderInline(token.label)}
        </a>
      );
  }
}

// One text as inline elements; every piece of the text goes in as text, never as markup.
export function renderInline(text: string): ReactNode[] {
  return scanInline(text).map(renderToken);
}
