-- Parameters rows of the club and the water cooperative that hold the gateway settings.
CREATE TABLE ClubParam (
  ID INT PRIMARY KEY,
  reporte_cupon_pdf VARCHAR(100) NULL,
  reporte_comprobante_pdf VARCHAR(100) NULL,
  comprobante_imprime_directo VARCHAR(1) NULL,
  calculo_comision BIT NULL,
  interes_porcentaje_mensual_fijo BIT NULL,
  dias_segundo_vencimiento INT NULL,
  cod_articu_interes VARCHAR(15) NULL,
  texto_email_cupon VARCHAR(MAX) NULL,
  numero_talonario INT NULL,
  condicion_venta INT NULL,
  cuenta_fondos_debe DECIMAL(18,0) NULL,
  cuenta_fondos_haber DECIMAL(18,0) NULL,
  cuota_pendiente INT NULL,
  aviso_cuota_pendiente VARCHAR(MAX) NULL,
  cod_asiento_modelo_gv VARCHAR(20) NULL,
  link_json VARCHAR(MAX) NULL,
  mercadopago_json VARCHAR(MAX) NULL,
  p360_json VARCHAR(MAX) NULL,
  pagofacil_json VARCHAR(MAX) NULL,
  rapipago_json VARCHAR(MAX) NULL
);

CREATE TABLE OVCpParam (
  ID INT PRIMARY KEY,
  link_json VARCHAR(MAX) NULL,
  pagofacil_json VARCHAR(MAX) NULL,
  rapipago_json VARCHAR(MAX) NULL,
  mercadopago_json VARCHAR(MAX) NULL,
  sms_json VARCHAR(MAX) NULL
);

INSERT INTO ClubParam (ID) VALUES (1);
INSERT INTO OVCpParam (ID) VALUES (1);
