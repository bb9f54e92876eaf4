import { FileText, X } from "lucide-react";
import { useId, useRef } from "react";
import { MarkdownView } from "../../components/markdown/MarkdownView";
import { Modal } from "../../components/modal/Modal";

type SkillDocumentDialogProps = {
  open: boolean;
  title: string;
  subtitle: string;
  markdown: string;
  closeLabel: string;
  onOpenChange: (open: boolean) => void;
};

// A skill's SKILL.md over the whole window; the document is rendered as text only.
export function SkillDocumentDialog({ open, title, subtitle, markdown, closeLabel, onOpenChange }: SkillDocumentDialogProps) {
  const titleId = useId();
  const closeButton = useRef<HTMLButtonElement>(null);
  return (
    <Modal
      open={open}
      onDismiss={() => onOpenChange(false)}
      labelledBy={titleId}
      initialFocus={closeButton}
      className="flex max-h-[min(86vh,860px)] w-[min(860px,calc(100vw-40px))] max-w-none flex-col overflow-hidden rounded-[14px]"
    >
      <div className="flex items-center gap-3 border-b border-text/10 px-5 py-3.5">
        <span className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-accent/15 text-accent">
          <FileText aria-hidden="true" className="size-4" />
        </span>
        <div className="min-w-0 flex-1">
          <h2 id={titleId} className="truncate text-sm font-semibold text-text">
            {title}
          </h2>
          <p className="truncate text-xs text-text-dim">{subtitle}</p>
        </div>
        <button
          ref={closeButton}
          type="button"
          aria-label={closeLabel}
          title={closeLabel}
          onClick={() => onOpenChange(false)}
          className="flex size-8 items-center justify-center rounded-lg text-text-faint hover:bg-text/5 hover:text-text"
        >
          <X aria-hidden="true" className="size-4" />
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <MarkdownView markdown={markdown} className="markdown-report skill-doc-markdown" />
      </div>
    </Modal>
  );
}
